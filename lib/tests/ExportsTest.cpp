// The shared library as a program loads it: every call of the public header is exported
// under its C name, and nothing of the library's own insides or of what it links is.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class VexaExports : public ::testing::Test {
  protected:
    void SetUp() override {
        handle_ = dlopen(KOVA_VEXA32MC_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_) {
            dlclose(handle_);
        }
    }
    void *handle_ = nullptr;
};

TEST_F(VexaExports, EveryCallOfTheHeaderIsExportedWithCLinkage) {
    for (const char *name :
         {"VEXASetup",          "VEXACleanup",           "VEXARegisterCard",
          "VEXADeregisterCard", "VEXAPrepareForLoading", "VEXALoadComplete",
          "VEXAReadByte",       "VEXAWriteByte",         "VEXAReadPortByte",
          "VEXAWritePortByte",  "VEXAZeroWindow",        "VEXAGetCards",
          "VEXAStartT440",      "VEXAStopT440",          "VEXAAlive",
          "VEXAControl",        "VEXARegisterDebug",     "VEXAIsDebugRegistered",
          "VEXATerminateDebug", "MainWndProc",           "VEXAInstallWindowHook",
          "VEXAControlSized",   "VEXAVersion"}) {
        EXPECT_NE(dlsym(handle_, name), nullptr) << name;
    }
}

TEST_F(VexaExports, InternalsStayHidden) {
    for (const char *name :
         {"_ZN4kova4vexa7libraryEv",  // kova::vexa::library()
          "_ZN4kova4vexa9TraceLineESt17basic_string_viewIcSt11char_traitsIcEE",
          "_ZN4kova8platform5clockEv",  // kova::platform::clock()
          "_ZN4kova8platform11debugOutputESt17basic_string_viewIcSt11char_traitsIcEE"}) {
        EXPECT_EQ(dlsym(handle_, name), nullptr) << name;
    }
}

TEST_F(VexaExports, AliveThroughTheLoadedLibrary) {
    auto alive = reinterpret_cast<int (*)()>(dlsym(handle_, "VEXAAlive"));
    ASSERT_NE(alive, nullptr);
    EXPECT_EQ(alive(), 1);
}

}  // namespace
