# Snap7's client trusts the lengths in a controller's answers and waits for
# each packet of an answer afresh. A controller that answers wrongly could
# therefore crash the probe (a negative or oversized SZL slice, a read answer
# larger than the buffer asked for, an order-code answer without data) or keep
# it busy for minutes (an SZL answer that never ends, fragments dripped one
# after the other). The probe must always hand the monitor a complete answer in
# bounded time, so the build compiles a copy of the Snap7 source with these
# checks added:
#
# - every SZL slice and every read item must lie within the answer received
#   and fit the buffer it is copied to; otherwise the request fails with
#   "CLI : Invalid PLC answer";
# - an order-code answer must hold at least the three version bytes;
# - an answer to the set-up of the communication must have the set-up's size
#   (before, a short one was taken as success with an unset PDU length);
# - emptying the socket after an unreadable answer stops after 64 KiB;
# - all packets of one request's answer (fragments, SZL slices, and for the
#   connection the confirm and the set-up reply) must arrive within one receive
#   timeout, counted from the start of the request.
#
# The source itself is left as it was obtained (it may be a folder the user
# pointed at); each change is a text replacement that must match exactly once,
# so a different Snap7 source stops the configuration instead of building
# something unchecked.

function(_snap7_replace file old new)
  file(READ "${file}" content)
  string(FIND "${content}" "${old}" first)
  string(FIND "${content}" "${old}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "Snap7 hardening: the expected text is not found exactly once in ${file}:\n${old}")
  endif()
  string(REPLACE "${old}" "${new}" content "${content}")
  file(WRITE "${file}" "${content}")
endfunction()

# Copies the Snap7 source tree `source` to `target`, applies the checks, and
# sets `result_var` to the copy.
function(snap7_harden source target result_var)
  set(stamp "${target}/.hardened")
  set(stamped "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" stamped)
  endif()
  if(NOT stamped STREQUAL source OR "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" IS_NEWER_THAN "${stamp}")
    file(REMOVE_RECURSE "${target}")
    file(COPY "${source}/" DESTINATION "${target}")

    # One receive timeout for all the packets of one answer.
    _snap7_replace("${target}/sys/snap_msgsock.h"
      [==[        int SendTimeout;
]==]
      [==[        int SendTimeout;
        // While a request awaits its answer, all the packets of the answer
        // share one receive timeout, counted from AnswerStart.
        bool AnswerTimed;
        longword AnswerStart;
        int RecvWindow();
]==])
    _snap7_replace("${target}/sys/snap_msgsock.cpp"
      [==[    PingTimeout=750;
    Connected=false;]==]
      [==[    PingTimeout=750;
    AnswerTimed=false;
    AnswerStart=0;
    Connected=false;]==])
    # Emptying the socket after an unreadable answer stops after 64 KiB: a
    # controller that floods the line cannot keep the probe reading for ever.
    _snap7_replace("${target}/sys/snap_msgsock.cpp"
      [==[    char Trash[512];
    int Read;]==]
      [==[    char Trash[512];
    int Read;
    int Purged=0;]==])
    _snap7_replace("${target}/sys/snap_msgsock.cpp"
      [==[               Read=recv(FSocket, Trash, 512, MSG_NOSIGNAL );
           } while(Read==512);]==]
      [==[               Read=recv(FSocket, Trash, 512, MSG_NOSIGNAL );
               Purged+=512;
           } while((Read==512) && (Purged<65536));]==])
    _snap7_replace("${target}/sys/snap_msgsock.cpp"
      [==[    WaitForData(Size, RecvTimeout);
    if (LastTcpError==0)
    {
        BytesRead=recv(FSocket, (char*)Data, Size, MSG_NOSIGNAL);]==]
      [==[    WaitForData(Size, RecvWindow());
    if (LastTcpError==0)
    {
        BytesRead=recv(FSocket, (char*)Data, Size, MSG_NOSIGNAL);]==])
    file(APPEND "${target}/sys/snap_msgsock.cpp" [==[
//---------------------------------------------------------------------------
int TMsgSocket::RecvWindow()
{
    if (!AnswerTimed)
        return RecvTimeout;
    longword Spent = DeltaTime(AnswerStart);
    return Spent >= longword(RecvTimeout) ? 0 : RecvTimeout - int(Spent);
}
]==])
    _snap7_replace("${target}/core/s7_micro_client.cpp"
      [==[int TSnap7MicroClient::PerformOperation()
{
    ClrError();]==]
      [==[int TSnap7MicroClient::PerformOperation()
{
    ClrError();
    AnswerStart=SysGetTick();
    AnswerTimed=true;]==])
    _snap7_replace("${target}/core/s7_micro_client.cpp"
      [==[   Job.Time =SysGetTick()-JobStart;
   Job.Pending=false;
   return SetError(Job.Result);]==]
      [==[   AnswerTimed=false;
   Job.Time =SysGetTick()-JobStart;
   Job.Pending=false;
   return SetError(Job.Result);]==])
    _snap7_replace("${target}/core/s7_micro_client.cpp"
      [==[	 JobStart=SysGetTick();
	 Result  =PeerConnect();]==]
      [==[	 JobStart=SysGetTick();
	 AnswerStart=JobStart;
	 AnswerTimed=true;
	 Result  =PeerConnect();
	 AnswerTimed=false;]==])

    # SZL slices: within the answer, within the buffer, and all in time.
    _snap7_replace("${target}/core/s7_micro_client.cpp"
      [==[                        memcpy(Target, PDataFirst, DataSZL);]==]
      [==[                        if ((DataSZL<0) || (PDataFirst-pbyte(Answer)+DataSZL>IsoSize) ||
                            (Offset+DataSZL>sizeof(opData)))
                            return errCliInvalidPlcAnswer;
                        memcpy(Target, PDataFirst, DataSZL);]==])
    _snap7_replace("${target}/core/s7_micro_client.cpp"
      [==[                        memcpy(Target, PDataNext, DataSZL);]==]
      [==[                        if ((PDataNext-pbyte(Answer)+DataSZL>IsoSize) || (Offset+DataSZL>sizeof(opData)))
                            return errCliInvalidPlcAnswer;
                        memcpy(Target, PDataNext, DataSZL);]==])
    _snap7_replace("${target}/core/s7_micro_client.cpp"
      [==[    //-------------------------------------------------------> read slices
    }
    while ((!Done) && (Result==0));]==]
      [==[        if ((Result==0) && (!Done) && (RecvWindow()==0))
        {
            LastTcpError=WSAETIMEDOUT;
            Result=SetIsoError(errIsoRecvPacket);
        }
    //-------------------------------------------------------> read slices
    }
    while ((!Done) && (Result==0));]==])
    _snap7_replace("${target}/core/s7_micro_client.cpp"
      [==[    Job.ID     =0x0011;
    Job.Index  =0x0000;
    Job.IParam =0;
    Result     =opReadSZL();
    if (Result==0)]==]
      [==[    Job.ID     =0x0011;
    Job.Index  =0x0000;
    Job.IParam =0;
    Result     =opReadSZL();
    if ((Result==0) && (opSize<3))
        Result=errCliInvalidPlcAnswer;
    if (Result==0)]==])

    # Read items: within the answer, and no more than the caller's buffer holds.
    _snap7_replace("${target}/core/s7_micro_client.cpp"
      [==[        ResData[c] =PResFunReadItem(pbyte(P)+Offset);]==]
      [==[        ResData[c] =PResFunReadItem(pbyte(P)+Offset);
        if (pbyte(ResData[c])+4-pbyte(Answer)>IsoSize)
            return errCliInvalidPlcAnswer;]==])
    _snap7_replace("${target}/core/s7_micro_client.cpp"
      [==[		  memcpy(Item->pdata, ResData[c]->Data, Slice);]==]
      [==[		  if ((pbyte(ResData[c]->Data)-pbyte(Answer)+Slice>IsoSize) ||
		      (Slice>Item->Amount*DataSizeByte(Item->WordLen)))
		      return errCliInvalidPlcAnswer;
		  memcpy(Item->pdata, ResData[c]->Data, Slice);]==])

    # The set-up answer must have its size.
    _snap7_replace("${target}/core/s7_peer.cpp"
      [==[    if ((Result == 0) && (IsoSize == int(sizeof(TS7ResHeader23) + sizeof(TResFunNegotiateParams))))]==]
      [==[    if ((Result == 0) && (IsoSize != int(sizeof(TS7ResHeader23) + sizeof(TResFunNegotiateParams))))
        Result = SetError(errNegotiatingPDU);
    if ((Result == 0) && (IsoSize == int(sizeof(TS7ResHeader23) + sizeof(TResFunNegotiateParams))))]==])

    file(WRITE "${stamp}" "${source}")
  endif()
  set(${result_var} "${target}" PARENT_SCOPE)
endfunction()
