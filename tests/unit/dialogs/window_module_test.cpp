// The loader finds the window module beside the code that asks (here a
// stand-in built beside this test program) and passes the interface version.
#include "dialogs/window_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dialogs/compose_dialog.h"
#include "dialogs/view_dialog.h"

namespace kvo::test {
namespace {

using namespace kvo::dialogs;

TEST(WindowModule, LoaderAsksTheModuleBesideItselfWithTheInterfaceVersion) {
  WindowServices* services = loadWindowServices();
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(std::string(std::getenv("KVO_STUB_MODULE_ASKED")),
            std::to_string(WindowServices::kInterfaceVersion));
  EXPECT_EQ(loadWindowServices(), services);  // one module, asked again

  // The stand-in can make no window: the default loader path gives -102.
  SmtpSession session;
  ComposedMessage message;
  EXPECT_EQ(runSendDialog(session, message, nullptr, nullptr, "t", 0, nullptr, 0), EMAIL_ERR_DIALOG_CREATE);
  ParsedMessage parsed;
  EXPECT_EQ(runViewDialog(parsed, nullptr, "t", 0), EMAIL_ERR_DIALOG_CREATE);
}

}  // namespace
}  // namespace kvo::test
