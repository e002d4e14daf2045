# The five build settings. The defaults are placeholders: a product build passes its own values.
set(QUORVANT_ANALYTICS_HOST "analytics.example.com" CACHE STRING
    "Host name of the analytics collection endpoint (bare host name)")
set(QUORVANT_CONVERSION_HOST "conversion.example.com" CACHE STRING
    "Host name of the install-conversion endpoint (bare host name)")
set(QUORVANT_PRODUCTION_TRACKING_ID "UA-00000000-1" CACHE STRING
    "Analytics tracking ID used in production (UA-digits-digits)")
set(QUORVANT_TESTING_TRACKING_ID "UA-00000000-2" CACHE STRING
    "Analytics tracking ID used while LCEnableTesting is on (UA-digits-digits)")
set(QUORVANT_CONVERSION_KEY "PLACEHOLDERKEY000000000000000000" CACHE STRING
    "Shared key that signs install-conversion reports (32 ASCII letters and digits)")

function(quorvant_check_setting name regex what)
  if(NOT "${${name}}" MATCHES "${regex}")
    message(FATAL_ERROR "${name} is \"${${name}}\": it must be ${what}.")
  endif()
endfunction()

set(_host_regex "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$")
quorvant_check_setting(QUORVANT_ANALYTICS_HOST "${_host_regex}"
  "a bare host name (no scheme, path, port or blank)")
quorvant_check_setting(QUORVANT_CONVERSION_HOST "${_host_regex}"
  "a bare host name (no scheme, path, port or blank)")
quorvant_check_setting(QUORVANT_PRODUCTION_TRACKING_ID "^UA-[0-9]+-[0-9]+$"
  "\"UA-\", decimal digits, \"-\" and decimal digits")
quorvant_check_setting(QUORVANT_TESTING_TRACKING_ID "^UA-[0-9]+-[0-9]+$"
  "\"UA-\", decimal digits, \"-\" and decimal digits")
quorvant_check_setting(QUORVANT_CONVERSION_KEY "^[A-Za-z0-9]+$"
  "32 ASCII letters and digits")
string(LENGTH "${QUORVANT_CONVERSION_KEY}" _key_length)
if(NOT _key_length EQUAL 32)
  message(FATAL_ERROR "QUORVANT_CONVERSION_KEY has ${_key_length} characters: it must be 32 ASCII letters and digits.")
endif()
