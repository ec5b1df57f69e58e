#include <cstdio>
int main() {
  std::puts("rowlark-cli: not built yet");
  return 2;
}
