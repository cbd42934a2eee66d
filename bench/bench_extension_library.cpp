// The library bench_calls' extension benchmarks load: one export of two reals.
extern "C" __attribute__((visibility("default"))) double bench_ext_add(double a, double b) { return a + b; }
