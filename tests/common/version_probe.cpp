// A program that only carries a version record.
int main() { return 0; }
