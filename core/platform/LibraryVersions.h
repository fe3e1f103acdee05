#pragma once

#include <string>

// The versions of the libraries the program runs on (not the ones it was built with), which is
// what a fault report needs: "6.4.2", "7.88.1".
std::string QtVersionText();
std::string CurlVersionText();
