// BuildQuery and FormEncode: the query and form texts of the service requests.
//
// FormEncode keeps A-Z, a-z, 0-9 and "*-._", turns a space into '+' and every other byte into
// '%' and two upper-case hex digits. BuildQuery joins key=value pairs with '&' in ascending
// byte-wise key order, optionally form-encoding keys and values first.
//
// Threads: stateless; callable from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

std::string FormEncode(std::string_view text);

std::string BuildQuery(const std::map<std::string, std::string>& pairs, bool encode);
