#include "cmd/root.hpp"

int main(int argc, char** argv) { return velto::cmd::Execute(argc, argv); }
