/*
  options.cc - attributes: for now those of the environment (the ODBC
  version, connection pooling and the NUL-termination of output text).
*/
#include <cstring>

#include "driver/driver.h"

SQLRETURN NorvikSetEnvAttr(Env *env, SQLINTEGER attribute, SQLPOINTER value) {
  const auto number = reinterpret_cast<SQLLEN>(value);
  {
    std::lock_guard<std::mutex> guard(env->lock);
    if (env->connections) return set_env_error(env, NVERR_HY010, nullptr, 0);
    if (attribute == SQL_ATTR_ODBC_VERSION) {
      env->odbc_version = static_cast<SQLINTEGER>(number);
      return SQL_SUCCESS;
    }
  }
  if (attribute == SQL_ATTR_OUTPUT_NTS && number == SQL_TRUE) return SQL_SUCCESS;
  return set_env_error(env, NVERR_HYC00, nullptr, 0);
}

SQLRETURN NorvikGetEnvAttr(Env *env, SQLINTEGER attribute, SQLPOINTER value) {
  SQLINTEGER answer;
  switch (attribute) {
    case SQL_ATTR_ODBC_VERSION: answer = env->odbc_version; break;
    case SQL_ATTR_CONNECTION_POOLING: answer = SQL_CP_OFF; break;
    case SQL_ATTR_OUTPUT_NTS: answer = SQL_TRUE; break;
    default: return set_env_error(env, NVERR_HYC00, nullptr, 0);
  }
  if (value) std::memcpy(value, &answer, sizeof answer);
  return SQL_SUCCESS;
}
