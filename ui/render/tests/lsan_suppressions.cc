// fontconfig keeps its configuration and pattern caches for the life of the process; LeakSanitizer
// reports them at exit although nothing of ours leaks.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name LeakSanitizer's runtime looks up
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libglib\n";
}
