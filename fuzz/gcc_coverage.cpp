// g++ traces floating-point comparisons too under -fsanitize-coverage=trace-cmp, which libFuzzer does not take: they
// are dropped here, and the integer and switch traces give libFuzzer its feedback (run with -use_value_profile=1).
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
