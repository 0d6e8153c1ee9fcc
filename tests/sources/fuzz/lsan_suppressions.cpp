// The shared fuzz driver opens a lone corpus argument with opendir to tell a folder
// from a single input and keeps the handle; that one allocation is not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:__alloc_dir\n"; }
