// The constant translation table of the equivalence classes and the
// instance's translation of a character.
#include <cstring>

#include "kt_equiv_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"

extern "C" KT_API const int32_t gaiTranslation[256] = {
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x00
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x10
      0,   0,   0,   0,   0,   0,  38,   0,  40,  41,  42,  43,   0,  45,   0,  47,  // 0x20
     48,  49,  50,  51,  52,  53,  54,  55,  56,  57,   0,   0,   0,   0,   0,   0,  // 0x30
      0,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  // 0x40
     80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,   0,   0,   0,   0,   0,  // 0x50
      0,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  // 0x60
     80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,   0,   0,   0,   0,   0,  // 0x70
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0x80
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0, 126,  // 0x90
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0xA0
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 0xB0
     65,  65,  65,  65,   7,  65, 125,  67,  69,  69,  69,  69,  73,  73,  73,  73,  // 0xC0
    123,  78,  79,  79,  79,  79,   8,   0,  79,  85,  85,  85,   9,  89, 124,   6,  // 0xD0
     65,  65,  65,  65,   7,  65, 125,  67,  69,  69,  69,  69,  73,  73,  73,  73,  // 0xE0
    123,  78,  79,  79,  79,  79,   8,   0,  79,  85,  85,  85,   9,  89, 124,  89,  // 0xF0
};

namespace kt::engine {

uint32_t Translation(const EngineInstance *instance, unsigned char c) {
    const auto t = static_cast<uint32_t>(gaiTranslation[c]);
    if (t != 0 || c == 0 || c >= 0x80 || instance == nullptr) return t;
    // '#' is significant for a USA instance only; the table stays as it is.
    if (c == '#' && instance->settings.country == kCountryUsa) return c;
    const char *user = instance->settings.userRangeChars;
    if (std::memchr(user, c, strnlen(user, sizeof instance->settings.userRangeChars)) != nullptr) return c;
    return 0;
}

}  // namespace kt::engine
