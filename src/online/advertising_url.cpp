/*
 * Builds the advertising page address from the profile's machine id and product code, a
 * caller-given nonce and an MD5 signature over a text that ends with the configured signing key.
 */
#include "online/advertising_url.h"

#include "online/request_signature.h"

std::string AdvertisingUrl(const AppProfile& profile, const ServiceConfig& config,
                           const std::string& nonce) {
    if (config.base.empty()) return {};
    // The signed text puts nonce_str before version_information, while the address puts it after;
    // the signature covers this order.
    const std::string signedText = "&m_id=" + profile.machineId + "&nonce_str=" + nonce +
                                   "&version_information=" + profile.productCode +
                                   "&key=" + config.signKey;
    return config.base + "Index/advertising?m_id=" + profile.machineId +
           "&version_information=" + profile.productCode + "&nonce_str=" + nonce +
           "&sign=" + SignRequest(signedText);
}
