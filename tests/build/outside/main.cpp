/*
 * Exits with 0 if the cleaned form of a sample code is valid, and with 1 if not.
 */
#include "base/Config.h"

int main()
{
    return yb::isValidCode (yb::cleanCode ("abcd-2345")) ? 0 : 1;
}
