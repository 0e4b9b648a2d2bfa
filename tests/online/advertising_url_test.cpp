// The advertising page's address: parameters in the address's order, the signed text in its
// own order starting with "&", and nothing without a service.
#include <gtest/gtest.h>

#include "online/advertising_url.h"

TEST(AdvertisingUrl, AddressAndSignatureAreExactForAFixedNonce) {
    AppProfile profile;
    profile.machineId = "0123456789abcdef0123456789abcdef";
    profile.productCode = "410346001";
    ServiceConfig config;
    config.base = "https://service.example/";
    config.signKey = "k3y";
    const std::string nonce = "AbC123xyzAbC123xyzAbC123xyzAbC12";
    // MD5 of "&m_id=…&nonce_str=…&version_information=410346001&key=k3y".
    EXPECT_EQ(AdvertisingUrl(profile, config, nonce),
              "https://service.example/Index/advertising?m_id=0123456789abcdef0123456789abcdef"
              "&version_information=410346001&nonce_str=AbC123xyzAbC123xyzAbC123xyzAbC12"
              "&sign=88568959EC099AE7DB1127FB6E4A4E01");
    config.base.clear();
    EXPECT_EQ(AdvertisingUrl(profile, config, nonce), "");
}
