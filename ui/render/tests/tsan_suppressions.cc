// Pango hands font matching to a glib thread of its own, inside fontconfig, which is not built
// with ThreadSanitizer: the runtime sees fontconfig's string copies from two threads without the
// locks fontconfig takes internally and reports a race that is not ours.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name ThreadSanitizer's runtime looks up
extern "C" const char* __tsan_default_suppressions() { return "race:libfontconfig.so\n"; }
