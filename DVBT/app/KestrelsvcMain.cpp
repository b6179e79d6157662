// Kestrelsvc: the service program. Its service, install and server-process roles are not built
// yet; it carries the library entry points and says so when run.
#include <stdio.h>

int main() {
  fprintf(stderr, "Kestrelsvc: the service host and the server process are not built yet\n");
  return 1;
}
