// The bare process of the launch benchmark (bench_launch.cpp): linked against the same shared libraries as the
// `avatar` program (bench/CMakeLists.txt keeps every one of them loaded), it starts and ends at once, so its run is
// what spawning, loading those libraries and exiting cost on their own.

int main() { return 0; }
