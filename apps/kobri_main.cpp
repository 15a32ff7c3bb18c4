// kobri: the program's entry point on the host.
#include "core/startup.h"

int main() { return kobri::StartUp(); }
