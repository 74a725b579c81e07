// The program configuration hands the "net/castore" setting to the network
// code's trust store. The store is named once per process, so each case
// runs in a child.
#include "app/programconfig.h"
#include "net/cert/truststore.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// The parent prepares a bundle and a configuration folder; each child stores the setting,
// publishes its configuration through SetProgramConfig and only then asks for the store, whose
// certificate count tells which bundle was read.
TEST(ProgramConfig, HandsTheTrustStoreSettingToTheNetwork)
{
    KV_REQUIRE_PEER("openssl");
    kvtest::TempDir dir;
    std::string out, err;
    // With -x509 openssl writes a self-signed certificate instead of a request, and -nodes leaves
    // the key unencrypted, so no passphrase is asked for.
    ASSERT_EQ(kvtest::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.file("k.pem"),
                           "-out", dir.file("ca.pem"), "-subj", "/CN=castore test", "-days", "2"},
                          "", &out, &err),
              0)
        << err;
    const std::string bundle = dir.file("ca.pem"), configDir = dir.file("config");
    ASSERT_EQ(mkdir(configDir.c_str(), 0700), 0);
    // The exit code carries the child's verdict: 0 needs both configuration calls to succeed and
    // exactly one certificate, as in ca.pem; a null store gives 1.
    EXPECT_EXIT(
        {
            cUXAppFullConfig config;
            bool ok = config.userStore.Load(configDir.c_str()) &&
                      config.SetString(KV_TRUST_STORE_KEY, bundle.c_str(), -1);
            SetProgramConfig(&config);
            const cTrustStore* store = ProcessTrustStore();
            SetProgramConfig(nullptr);
            exit(ok && store && store->Count() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Without the setting, the system's bundle.
    if (access(KV_TRUST_STORE_DEFAULT, R_OK) == 0) {
        // A count above 1 cannot come from ca.pem, so the same folder serves both cases.
        EXPECT_EXIT(
            {
                cUXAppFullConfig config;
                bool ok = config.userStore.Load(configDir.c_str()) && config.SetString(KV_TRUST_STORE_KEY, "", -1);
                SetProgramConfig(&config);
                const cTrustStore* store = ProcessTrustStore();
                SetProgramConfig(nullptr);
                exit(ok && store && store->Count() > 1 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
