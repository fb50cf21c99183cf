#include "app/autostart.h"
#include "app/cli.h"

namespace app {

int autostart_command(int argc, char** argv) { return cli_main(argc, argv); }

}  // namespace app
