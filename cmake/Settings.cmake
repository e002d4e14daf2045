# The five build settings. The defaults are placeholders: a product build passes its own values.
# Configure warns about each one that still holds its placeholder.
set(_quorvant_placeholders "")
macro(quorvant_setting name placeholder doc)
  set(${name} "${placeholder}" CACHE STRING "${doc}")
  if("${${name}}" STREQUAL "${placeholder}")
    string(APPEND _quorvant_placeholders "\n  ${name} = ${placeholder}")
  endif()
endmacro()

quorvant_setting(QUORVANT_ANALYTICS_HOST "analytics.example.com"
  "Host name of the analytics collection endpoint (bare host name)")
quorvant_setting(QUORVANT_CONVERSION_HOST "conversion.example.com"
  "Host name of the install-conversion endpoint (bare host name)")
quorvant_setting(QUORVANT_PRODUCTION_TRACKING_ID "UA-00000000-1"
  "Analytics tracking ID used in production (UA-digits-digits)")
quorvant_setting(QUORVANT_TESTING_TRACKING_ID "UA-00000000-2"
  "Analytics tracking ID used while LCEnableTesting is on (UA-digits-digits)")
quorvant_setting(QUORVANT_CONVERSION_KEY "PLACEHOLDERKEY000000000000000000"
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

if(_quorvant_placeholders)
  message(WARNING "These settings keep their placeholder values, which no product build may ship "
    "(pass each with -D<name>=<value>):${_quorvant_placeholders}")
endif()
