// Baseline for the benchmark: a GUI program that does nothing, built with the shipped flags, so size and start-up cost of the runtime alone can be seen.
int main() { return 0; }
