// Linked into every program of the ThreadSanitizer tree. Qt is not
// instrumented: its pooled threads hand memory over through Qt's own
// futex-based locks, which the sanitizer cannot see, so their allocations and
// copies would be reported as races with no frame of ours. The sanitizer
// still checks every access of the instrumented code.
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
