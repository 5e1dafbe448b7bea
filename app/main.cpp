/*
 * Runs the program with the updater's check and returns its exit status.
 */
#include "app/startup.h"
#include "update/lorvu_updater.h"

int main(int argc, char* argv[])
{
    return run(argc, argv, update::LorvuUpdater::check_for_updates);
}
