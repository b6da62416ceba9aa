// Fault capture on Windows: a vectored exception handler that turns a
// processor fault on a thread inside a capture into a jump back to it.
//
// mingw-w64 has no _set_se_translator, so instead of translating the
// structured exception into a C++ throw, the handler copies the exception
// record and context into the innermost capture and longjmps to it. The C
// runtime's longjmp also restores the structured-exception chain.
#include <windows.h>

#include <csetjmp>

#include "frame/platform.h"

namespace zelvik::platform {
namespace {

thread_local FaultCapture* innermostCapture = nullptr;

// Processor faults and other error-severity exceptions; software exceptions
// (C++ throws of other runtimes, debug output) and stack overflow, whose stack
// is not safe to resume on, go on to the handlers after ours.
bool isCapturable(DWORD code) {
  return (code & 0xF0000000u) == 0xC0000000u && code != EXCEPTION_STACK_OVERFLOW;
}

void copyFault(const EXCEPTION_POINTERS* info, FaultRecord& out) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  out.code = record->ExceptionCode;
  out.flags = record->ExceptionFlags;
  out.address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  out.parameterCount = record->NumberParameters;
  if (out.parameterCount > EXCEPTION_MAXIMUM_PARAMETERS) out.parameterCount = EXCEPTION_MAXIMUM_PARAMETERS;
  for (uint32_t i = 0; i < out.parameterCount; ++i) out.parameters[i] = record->ExceptionInformation[i];
  const CONTEXT* context = info->ContextRecord;
  out.registerHexDigits = 8;
  out.registerCount = 9;
  out.registers[0] = {"EAX", context->Eax};
  out.registers[1] = {"ECX", context->Ecx};
  out.registers[2] = {"EDX", context->Edx};
  out.registers[3] = {"EBX", context->Ebx};
  out.registers[4] = {"ESI", context->Esi};
  out.registers[5] = {"EDI", context->Edi};
  out.registers[6] = {"EBP", context->Ebp};
  out.registers[7] = {"ESP", context->Esp};
  out.registers[8] = {"EIP", context->Eip};
}

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
  FaultCapture* capture = innermostCapture;
  if (capture == nullptr || !isCapturable(info->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  copyFault(info, capture->record);
  innermostCapture = capture->outer;
  longjmp(capture->resume, 1);
}

}  // namespace

void installFaultHandler() {
  static PVOID handler = AddVectoredExceptionHandler(1, onException);
  (void)handler;
}

void enterFaultCapture(FaultCapture* capture) {
  capture->outer = innermostCapture;
  asm volatile("" ::: "memory");
  innermostCapture = capture;
  asm volatile("" ::: "memory");
}

void leaveFaultCapture(FaultCapture* capture) {
  asm volatile("" ::: "memory");
  innermostCapture = capture->outer;
  asm volatile("" ::: "memory");
}

}  // namespace zelvik::platform
