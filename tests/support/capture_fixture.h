// A capture session for tests that is not opened: every field zero, the
// root pick list current and crudest, the step-level stack empty (-1). The
// records it comes to own (pick-list entries, step levels, the engine list)
// are released with it. CaptureTest starts the library around it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "capture/uf_instance.h"
#include "kt_capture_records.h"
#include "kt_memory.h"
#include "support/kernel_fixture.h"

namespace kt::test {

class CaptureSession {
public:
    CaptureSession() : session_(new UFInstance()) {
        session_->ptCrude = &session_->tBase;
        session_->ptCurrent = &session_->tBase;
        session_->tStepLevelHead.swLevel = -1;
    }
    ~CaptureSession() { Release(); }
    CaptureSession(const CaptureSession &) = delete;
    CaptureSession &operator=(const CaptureSession &) = delete;

    UFInstance *get() const { return session_.get(); }
    UFInstance *operator->() const { return session_.get(); }

private:
    void Release() {
        UFInstance &s = *session_;
        ClearMatchHead(&s.tBase);
        ResetStepLevels(&s.tStepLevelHead);
        KTFreeFixed(s.tStepLevelHead.ptStepLevels);
        s.tStepLevelHead.ptStepLevels = nullptr;
        KTFreeFixed(s.pdwEngines);
        s.pdwEngines = nullptr;
        s.dwEngineRoom = 0;
    }

    std::unique_ptr<UFInstance> session_;
};

// The library started as a host starts it, and one fresh session per test.
class CaptureTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        session_ = std::make_unique<CaptureSession>();
    }
    void TearDown() override {
        session_.reset();
        KernelTest::TearDown();
    }
    UFInstance *Session() const { return session_->get(); }

private:
    std::unique_ptr<CaptureSession> session_;
};

}  // namespace kt::test
