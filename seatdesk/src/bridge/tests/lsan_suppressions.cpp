// OpenSSL keeps per-thread random-generator state for the threads that draw
// probes and keys; those threads live until the process ends, so the leak
// checker reports the state. Our own allocations are not covered.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }
