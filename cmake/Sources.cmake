# The sources of each level, below the source tree, for the main build and the fuzz build alike.
# A level uses only the levels listed before it; scripts/check-levels.sh checks that the object
# files keep to it.

# The run environment: strings, files, the pending error number, the ends of a run, the
# configuration file's search, the messages and the texts of a program.
set(KIVLO_RUNTIME_SOURCES
  common/arguments.cpp
  common/break_signal.cpp
  common/config.cpp
  common/confinement.cpp
  common/diagnostic.cpp
  common/directory.cpp
  common/dos_error.cpp
  common/dos_path.cpp
  common/pending_error.cpp
  common/program_text.cpp
  common/record_file.cpp
  common/run_end.cpp
  common/system_calls.cpp
  common/text_file.cpp
)

# The DX database and the lookup of a call sign.
set(KIVLO_DATABASE_SOURCES
  database/call_sign_word.cpp
  database/dx_database.cpp
  database/dx_record.cpp
  database/name_stamp.cpp
)

# The configuration check that kivlo and dx share: the report, the BBS's side and its fbb.conf,
# the reading of kivlo.cfg, the database line.
set(KIVLO_CHECK_SOURCES
  check/bbs_side.cpp
  check/check_report.cpp
  check/config_check.cpp
  check/database_check.cpp
  check/fbb_conf.cpp
)

# The request server, kivlo, but its main.
set(KIVLO_SERVER_SOURCES
  server/kivlo_check.cpp
  server/reply_route.cpp
  server/import_reader.cpp
  server/outbound_tail.cpp
  server/reply_writer.cpp
  server/request_reader.cpp
  server/send_field_limits.cpp
  server/send_fields.cpp
  server/server.cpp
  server/server_config.cpp
  server/server_confinement.cpp
  server/server_options.cpp
  server/sysop_notice.cpp
)

# The lookup command, dx, but its main.
set(KIVLO_LOOKUP_SOURCES
  lookup/asked_words.cpp
  lookup/lookup_check.cpp
  lookup/lookup_command.cpp
  lookup/lookup_config.cpp
  lookup/lookup_confinement.cpp
  lookup/lookup_options.cpp
  lookup/pg_program.cpp
)

# The commands of the database tool, dxdb, but its main.
set(DXDB_TOOLS_SOURCES
  tools/database_tree.cpp
  tools/dxdb_build.cpp
  tools/dxdb_check.cpp
  tools/dxdb_dump.cpp
  tools/dxdb_confinement.cpp
  tools/dxdb_text.cpp
  tools/external_sort.cpp
  tools/source_lines.cpp
  tools/stored_database.cpp
  tools/tree_writer.cpp
)
