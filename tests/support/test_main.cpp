// The main of every test program: a child role when asked, else the tests, with the process's
// user folders pointed into a temporary folder of its own.
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

int main(int argc, char** argv) {
  // Secrets that tests store never reach the desktop's keyring of whoever runs them.
  setenv("VELMORIN_SECRET_STORE", "file", 0);
  int role = vlmtest::RunChildRoleIfAsked(argc, argv);
  if (role >= 0) return role;
  ::testing::InitGoogleMock(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  vlmtest::TempEnv processEnv;  // nothing in this process reaches the real user's folders
  return RUN_ALL_TESTS();
}
