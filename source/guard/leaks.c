/* GNUstep, its Objective-C runtime and its back end's font cache keep some allocations for the whole life of a
   process on purpose; LeakSanitizer leaves leaks reached through those libraries out of its report. Linked
   only when sanitizing. */
const char *__lsan_default_suppressions(void);

const char *__lsan_default_suppressions(void)
{
    return "leak:libobjc.so\n"
           "leak:libgnustep-\n"
           "leak:libfontconfig.so\n";
}
