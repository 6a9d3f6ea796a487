// The program's entry.
#include <cstdio>

int main(int argc, char** argv) {
    std::puts("Velquarine NFCe Lantero");
    return 0;
}
