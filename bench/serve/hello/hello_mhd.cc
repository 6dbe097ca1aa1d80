// A tiny hello handler on libmicrohttpd, for choosing the server's library.
#include <microhttpd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>
#include <cstring>
static MHD_Result answer(void*, MHD_Connection* c, const char*, const char*, const char*, const char*,
                         size_t*, void**) {
  static const char body[] = "hello\n";
  // The length leaves out the closing NUL: 7 - 1 = 6. With MHD_RESPMEM_PERSISTENT the library
  // neither copies nor frees the bytes, hence the static array.
  MHD_Response* r = MHD_create_response_from_buffer(sizeof body - 1, const_cast<char*>(body),
                                                    MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(r, "Content-Type", "text/plain");
  MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
  // Drops only this function's reference; the queued response keeps its own until it is sent.
  MHD_destroy_response(r);
  return ok;
}
int main() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(18082);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port argument is 0 because MHD_OPTION_SOCK_ADDR supplies the address and port.
  MHD_Daemon* d = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr,
                                   &answer, nullptr, MHD_OPTION_SOCK_ADDR, &a, MHD_OPTION_THREAD_POOL_SIZE,
                                   4u, MHD_OPTION_END);
  if (!d) return 1;
  for (;;) pause();
}
