// The main of every test binary. It takes the locale from the environment, as
// the program does, so that running the suite under a locale with a decimal
// comma proves that no number goes through the locale.
#include <clocale>
#include <locale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  try {
    std::locale::global(std::locale(""));
  } catch (...) {
    // An unknown locale name in the environment: keep the classic one.
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
