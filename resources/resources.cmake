# Resources the program carries: NAME and the file's path. Generated files may be listed
# too; their generating rule must exist before platform/ is configured.
set(ZQ_SCHEMA_FILES_DIR ${PROJECT_SOURCE_DIR}/resources/schemas/nfe)
file(GLOB ZQ_SCHEMA_FILES CONFIGURE_DEPENDS ${ZQ_SCHEMA_FILES_DIR}/*.xsd)
set(ZQ_SCHEMA_ZIP ${PROJECT_BINARY_DIR}/resources/NFCeEsquemas.zip)
list(TRANSFORM ZQ_SCHEMA_FILES REPLACE "^${ZQ_SCHEMA_FILES_DIR}/" "" OUTPUT_VARIABLE ZQ_SCHEMA_NAMES)
add_custom_command(
  OUTPUT ${ZQ_SCHEMA_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZQ_SCHEMA_ZIP} --format=zip ${ZQ_SCHEMA_NAMES}
  WORKING_DIRECTORY ${ZQ_SCHEMA_FILES_DIR}
  DEPENDS ${ZQ_SCHEMA_FILES}
  COMMENT "Packing the schema set")

# The emitter's built-in services table: the published addresses (endpoints.tsv, the
# NFC-e consult pages) in the table's structure, made by sefaz/component/gen_servicos.py.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZQ_SERVICES_INI ${PROJECT_BINARY_DIR}/resources/IbiraNFeServicos.ini)
set(ZQ_SERVICES_GEN ${PROJECT_SOURCE_DIR}/sefaz/component/gen_servicos.py)
set(ZQ_SERVICES_DATA ${PROJECT_SOURCE_DIR}/resources/endpoints.tsv ${PROJECT_SOURCE_DIR}/resources/nfce-consult-pages.tsv)
add_custom_command(
  OUTPUT ${ZQ_SERVICES_INI}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/resources
  COMMAND Python3::Interpreter ${ZQ_SERVICES_GEN} ${ZQ_SERVICES_DATA} ${ZQ_SERVICES_INI}
  DEPENDS ${ZQ_SERVICES_GEN} ${ZQ_SERVICES_DATA}
  COMMENT "Generating the services table"
  VERBATIM)

set(ZQ_RESOURCES
  "NFCeEsquemas=${ZQ_SCHEMA_ZIP}"
  "IbiraNFeServicos=${ZQ_SERVICES_INI}"
  # the "Relatório 65" procedure installed in the point-of-sale database (UTF-8, one batch)
  "UspR065Cupons=${PROJECT_SOURCE_DIR}/resources/usp_R065_Cupons.sql"
)
