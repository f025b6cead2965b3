// Placeholder entry until the devserver lands; replaced by its real implementation.
int main() { return 1; }
