# Voice chunks coded as GSM 06.10 are decoded with libgsm (Debian: libgsm1-dev).
find_path(GSM_INCLUDE_DIR gsm.h PATH_SUFFIXES gsm REQUIRED)
find_library(GSM_LIBRARY gsm REQUIRED)
target_include_directories(qv_media PRIVATE ${GSM_INCLUDE_DIR})
target_link_libraries(qv_media PUBLIC ${GSM_LIBRARY})
