/* The cheapest dynamically linked program: what starting any program that
 * uses the shared C library costs. */
int main(void) { return 0; }
