// The least program of this build: the start and exit the single-command
// figures of the bulk operations benchmark are set beside.

int main() { return 0; }
