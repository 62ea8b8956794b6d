/*
 * Starts the application; if run() returns, the exit status is 0.
 */
#include "app/run.h"

int main()
{
    quorvel::run();
}
