// Default options of AddressSanitizer and UndefinedBehaviorSanitizer, built in only with
// KIVLO_SANITIZE. The tests start the programs with a minimal environment, so ASAN_OPTIONS and
// UBSAN_OPTIONS cannot be relied on to reach a child; these defaults make every report end the
// run at once with exit status 222, which no program of the system uses, so a test sees a status
// it does not expect. Settings given in the environment still take precedence.

extern "C" {

const char* __asan_default_options() {
  return "exitcode=222:abort_on_error=0:halt_on_error=1:detect_leaks=1:detect_stack_use_after_"
         "return=1:"
         "check_initialization_order=1:strict_init_order=1:strict_string_checks=1";
}

const char* __ubsan_default_options() { return "exitcode=222:halt_on_error=1:print_stacktrace=1"; }

const char* __lsan_default_options() { return "exitcode=222"; }

}  // extern "C"
