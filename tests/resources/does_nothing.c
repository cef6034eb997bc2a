// A program that does nothing: linked with a broken copy of the program's section layout, for the PE header check to reject.
int main(void) { return 0; }
