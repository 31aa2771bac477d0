# Every source file of the build, listed by name (no globbing): a new file
# is added to its list here. Paths are relative to the list's folder.

# The library's layers, src/<layer>/. A file ending in _posix or _win32 is
# compiled on its own platform only.
set(FTPBRIDGE_SOURCES_port
  digest_cng_win32.cpp
  digest_common.cpp
  digest_openssl_posix.cpp
  port_address.cpp
  port_common.cpp
  port_posix.cpp
  port_win32.cpp
  thread_code_posix.cpp
  thread_code_win32.cpp
  tls_common.cpp
  tls_openssl_posix.cpp
  tls_schannel_win32.cpp)
set(FTPBRIDGE_SOURCES_socket
  BlockingSocket.cpp
  BlockingSocketException.cpp
  TlsSocket.cpp)
set(FTPBRIDGE_SOURCES_listing
  ListingParser.cpp
  MlsdParser.cpp)
set(FTPBRIDGE_SOURCES_ftp
  BlockLoops.cpp
  Commands.cpp
  ControlChannel.cpp
  DataCommands.cpp
  DataConnection.cpp
  Diagnostics.cpp
  Features.cpp
  FileTransfers.cpp
  ListDirectory.cpp
  Logon.cpp
  ServerDigests.cpp
  Session.cpp
  SystemError.cpp
  TlsSession.cpp
  TransferNotification.cpp
  TransferParameters.cpp)
set(FTPBRIDGE_SOURCES_library
  BackgroundTransfers.cpp
  ChannelLock.cpp
  CommandExports.cpp
  DiagnosticsExports.cpp
  DigestExports.cpp
  Frame.cpp
  HandleTable.cpp
  ListingExports.cpp
  ListingTable.cpp
  PrefixedNameExports.cpp
  Session.cpp
  SessionExports.cpp
  TlsExports.cpp
  TransferExports.cpp
  WorkerPool.cpp)

# The GoogleTest suites, tests/<suite>/*_test.cpp, one binary each.
set(FTPBRIDGE_TESTS_port
  decimal_test.cpp
  digest_test.cpp
  local_names_test.cpp
  platform_test.cpp
  socket_wait_test.cpp
  tls_common_test.cpp)
set(FTPBRIDGE_TESTS_socket
  blocking_socket_test.cpp
  socket_exception_test.cpp)
set(FTPBRIDGE_TESTS_listing
  file_status_test.cpp
  line_splitter_test.cpp
  listing_calendar_test.cpp
  listing_numbers_test.cpp
  listing_parser_test.cpp
  mlsd_parser_test.cpp)
set(FTPBRIDGE_TESTS_ftp
  bounded_waits_test.cpp
  bulk_data_test.cpp
  commands_test.cpp
  control_command_test.cpp
  control_observer_test.cpp
  control_reply_test.cpp
  data_commands_test.cpp
  data_connection_test.cpp
  data_real_servers_test.cpp
  endpoints_test.cpp
  epsv_real_servers_test.cpp
  extended_modes_test.cpp
  facts_real_servers_test.cpp
  file_transfers_test.cpp
  hostile_server_test.cpp
  list_directory_test.cpp
  logon_test.cpp
  progress_test.cpp
  scripted_server_test.cpp
  server_digests_test.cpp
  tls_real_servers_test.cpp
  real_servers_early_test.cpp
  tls_scripted_test.cpp
  transfer_parameters_test.cpp)
set(FTPBRIDGE_TESTS_library
  background_channels_test.cpp
  background_real_test.cpp
  bool_register_test.cpp
  command_exports_test.cpp
  diagnostics_exports_test.cpp
  digest_exports_test.cpp
  exports_test.cpp
  failure_kinds_test.cpp
  frame_errorlog_test.cpp
  frame_session_test.cpp
  handle_table_test.cpp
  listing_ex_exports_test.cpp
  listing_exports_test.cpp
  listing_memory_test.cpp
  listing_readings_test.cpp
  poll_step_log_test.cpp
  stopped_upload_release_test.cpp
  stress_test.cpp
  verify_exports_test.cpp
  worker_pool_real_test.cpp
  worker_pool_test.cpp)
# Those of them that use nothing but the exported functions: built into
# library_tests against the shared library (the DLL on Windows), loaded as a
# host loads it; the others reach into the library and are built into
# library_internal_tests against the static one.
set(FTPBRIDGE_EXPORT_TESTS_library
  bool_register_test.cpp
  diagnostics_exports_test.cpp
  exports_test.cpp
  handle_table_test.cpp
  stopped_upload_release_test.cpp
  stress_test.cpp)

# tests/support/: the scripted server, real servers and helpers.
set(FTPBRIDGE_TEST_SUPPORT_SOURCES
  FaultProxy.cpp
  RealServer.cpp
  RealServerShared.cpp
  RealServer_win32.cpp
  ScriptedServer.cpp
  TlsRelay.cpp
  support_library.cpp)

# tests/integration/: the exports against real servers.
set(FTPBRIDGE_INTEGRATION_SOURCES
  ServerTest.cpp
  commands_test.cpp
  cut_connections_test.cpp
  failures_test.cpp
  full_listing_test.cpp
  ipv6_test.cpp
  large_files_test.cpp
  listing_test.cpp
  resume_check_test.cpp
  session_test.cpp
  stop_truth_test.cpp
  tls_test.cpp
  transfers_test.cpp)

# bench/: one benchmark program per file.
set(FTPBRIDGE_BENCHMARKS
  handle_lookup_bench.cpp
  listing_parser_bench.cpp)
