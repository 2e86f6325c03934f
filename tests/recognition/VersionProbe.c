/* An executable that exists only for its version resource (VersionProbe.rc); never run. */
int main(void) { return 0; }
