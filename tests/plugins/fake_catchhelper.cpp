// Broken crash catchers for the loader's failure paths.
#ifdef FAKE_CATCHHELPER_null_interface
// The export exists but gives no interface.
extern "C" __attribute__((visibility("default"))) void* getBLLDumpCatchMgrExportInterface() {
    return nullptr;
}
#else
// A library that loads but lacks the export.
extern "C" __attribute__((visibility("default"))) int catchhelperWithoutItsExport() {
    return 0;
}
#endif
