/*
 * Hands control to run() and exits with status 0 once it returns.
 */
#include "run.h"

int main()
{
    quorvel::run();
}
