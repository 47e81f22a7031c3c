// The plain forms of the ini functions: each passes the main configuration
// environment gtIniEnv to its ...Ex form.
#include "kt_ini.h"

extern "C" {

// The reset before loading frees nothing, so a text that gtIniEnv still holds has to be closed
// first. The open count is 1 afterwards, even when the load fails.
KT_API StatusCode KTIniRead(int hFile) { return KTIniReadEx(&gtIniEnv, hFile); }

KT_API int KTIniGetStr(const char *psSection, const char *psKey, const char *psDefault, char *psBuffer,
                       size_t nSize) {
    return KTIniGetStrEx(&gtIniEnv, psSection, psKey, psDefault, psBuffer, nSize);
}
KT_API long KTIniGetLong(const char *psSection, const char *psKey, long lDefault) {
    return KTIniGetLongEx(&gtIniEnv, psSection, psKey, lDefault);
}
KT_API int64_t KTIniGetIntMax(const char *psSection, const char *psKey, int64_t iDefault) {
    return KTIniGetIntMaxEx(&gtIniEnv, psSection, psKey, iDefault);
}
KT_API int KTIniGetBool(const char *psSection, const char *psKey, int bDefault) {
    return KTIniGetBoolEx(&gtIniEnv, psSection, psKey, bDefault);
}
// Continues from the cursor that the last lookup or KTIniGetNext left in gtIniEnv, so no other
// lookup may come between the steps of a walk.
KT_API int KTIniGetNext(char *psBuffer, size_t nSize) { return KTIniGetNextEx(&gtIniEnv, psBuffer, nSize); }
KT_API StatusCode KTIniAddList(const char *psSection, const char *psKey, HLIST hList, char chDelimiter) {
    return KTIniAddListEx(&gtIniEnv, psSection, psKey, hList, chDelimiter);
}
KT_API void KTIniStrReplace(const char *psSection, const char *psTemplate, char *psOutput, size_t nSize) {
    KTIniStrReplaceEx(&gtIniEnv, psSection, psTemplate, psOutput, nSize);
}

KT_API void KTIniKeyPrefix(const char *psPrefix) { KTIniKeyPrefixEx(&gtIniEnv, psPrefix); }
KT_API int KTIniFindSection(const char *psSection) { return KTIniFindSectionEx(&gtIniEnv, psSection); }
KT_API int KTIniCurrentSection(char *psBuffer, size_t nSize) {
    return KTIniCurrentSectionEx(&gtIniEnv, psBuffer, nSize);
}
// dwMode replaces all bits, so adding one means passing the others along; the returned previous
// mode serves to restore them.
KT_API uint32_t KTIniMode(uint32_t dwMode) { return KTIniModeEx(&gtIniEnv, dwMode); }
// Drops the current section and shares one enumeration cursor with KTIniGetKey. The end of a key
// walk clears that cursor and would end a section walk too, so collect the section names first,
// then use KTIniFindSection and KTIniGetKey on each.
KT_API int KTIniGetSection(int bRestart, char *psBuffer, size_t nSize) {
    return KTIniGetSectionEx(&gtIniEnv, bRestart, psBuffer, nSize);
}
KT_API int KTIniGetKey(int bRestart, char *psBuffer, size_t nSize) {
    return KTIniGetKeyEx(&gtIniEnv, bRestart, psBuffer, nSize);
}
// The record is copied with its text pointer. With bClear 0 both then refer to one text, which
// only one of them may free.
KT_API void KTIniPushEnv(IniEnv *ptRecord, int bClear) { KTIniPushEnvEx(ptRecord, &gtIniEnv, bClear); }
// Overwrites gtIniEnv without freeing, so a text loaded since the push has to be closed first.
KT_API void KTIniPopEnv(const IniEnv *ptRecord) { KTIniPopEnvEx(ptRecord, &gtIniEnv); }

KT_API StatusCode KTIniWrite(int hFile) { return KTIniWriteEx(&gtIniEnv, hFile); }
KT_API StatusCode KTIniSave(const char *psName) { return KTIniSaveEx(&gtIniEnv, psName); }
KT_API char *KTIniCopy(void) { return KTIniCopyEx(&gtIniEnv); }
// Gives the body without its header: section a of "[a]\nx=1\n[b]\n" yields "x=1\n". An empty body
// yields an empty text, a missing section NULL; the caller owns the copy.
KT_API char *KTIniCopySection(const char *psSection) { return KTIniCopySectionEx(&gtIniEnv, psSection); }

KT_API StatusCode KTIniSetStr(const char *psSection, const char *psKey, const char *psValue) {
    return KTIniSetStrEx(&gtIniEnv, psSection, psKey, psValue);
}
KT_API StatusCode KTIniSetLong(const char *psSection, const char *psKey, long lValue) {
    return KTIniSetLongEx(&gtIniEnv, psSection, psKey, lValue);
}
KT_API StatusCode KTIniSetIntMax(const char *psSection, const char *psKey, int64_t iValue) {
    return KTIniSetIntMaxEx(&gtIniEnv, psSection, psKey, iValue);
}
KT_API StatusCode KTIniSetBool(const char *psSection, const char *psKey, int bValue) {
    return KTIniSetBoolEx(&gtIniEnv, psSection, psKey, bValue);
}
KT_API StatusCode KTIniSetNext(const char *psText) { return KTIniSetNextEx(&gtIniEnv, psText); }
KT_API uint64_t KTIniDeleteSection(const char *psSection) { return KTIniDeleteSectionEx(&gtIniEnv, psSection); }
KT_API StatusCode KTIniAddSection(const char *psSection, const char *psBody) {
    return KTIniAddSectionEx(&gtIniEnv, psSection, psBody);
}

}  // extern "C"
