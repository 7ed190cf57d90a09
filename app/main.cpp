#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "Vantrel %s: the application shell is not built yet\n", VANTREL_VERSION);
    return 1;
}
