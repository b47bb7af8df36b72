// The floor for start-up figures: a C++ program that loads libstdc++ and prints one line.

#include <iostream>

int main() {
    std::cout << "Hello, world!\n";
    return 0;
}
