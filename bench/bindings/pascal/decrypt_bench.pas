{ The Pascal unit's KorinDecryptText of a cipher-text string into a string
  against its floors, for plain texts of 8 B, 64 B, 1 KiB, 64 KiB and 1 MiB,
  and KorinEncryptText against the library's own encrypt.

  - language floor: one call of an empty cdecl C function through a function
    pointer bound with dlsym, as the unit calls korin_encrypt_safe, and
    Classes' HexToBin of the cipher text's data digits (the 2n after the six
    header digits) straight into a string of the plain text's size, tagged
    UTF-8 as the binding's result is for a UTF-8 key;
  - native-copy floor: one call of the C library's memcpy, bound the same
    way, of the plain text's size from the cipher text's bytes (a Pascal
    string's bytes are native memory already, as the unit passes them) into
    a block allocated once, and a string made of them;
  - library call: korin_safe_decrypt bound the same way, over the cipher
    text's bytes into that block, and a string made of the plain text; and
    the call alone, the library's own work.
  Encryption is timed against korin_safe_encrypt writing into a string of
  the cipher text's size, the least a caller of the library does; the
  UnicodeString overload against the empty call, UTF8Encode of the cipher
  text, HexToBin and UTF8Decode (of the plain text's own digits laid out as
  the cipher text's, so that what is decoded is the text).

  Each size runs in alternating rounds of all of them, after a warm-up of a
  third as many, each round some 20 ms of calls of one work (2 ms in the
  sweep, 5 calls at least); medians of the rounds are printed. Each work's
  results go into one variable of its own, which holds the result before
  (where the compiler passes that variable to the function as its result);
  a second table empties it before each call, so that every result takes a
  fresh block, as where a caller keeps its results. A sweep of sizes
  8 * 1.25^k up to 1 MiB, with the sizes around the limits the unit and the
  RTL's heap have (256 B: the unit's former stack buffer; 1 MiB less 112
  bytes: where the RTL's heap starts giving a freed block back to the
  system), then prints the largest rise between neighbouring sizes of
  the time per call over the floor's (and of the floor's over it, and of the
  time per byte), so that a step shows.
  Before timing, each work is checked to give the right result.

    taskset -c 12 bench/bindings/pascal/decrypt_bench.sh BUILD [--short]

  --short runs a few small rounds and a thin sweep, to show that the
  benchmark works; nothing is checked against a time. }
program decrypt_bench;

{$MODE DELPHI}

uses
  SysUtils, Classes, Math, dl, Linux, UnixType, korin_encrypt;

type
  TEmptyCall = function(First, Second, Key: PAnsiChar; Code: PLongInt): LongInt; cdecl;
  TMemcpy = function(Destination, Source: Pointer; Count: SizeUInt): Pointer; cdecl;
  TSafeDecrypt = function(Cipher: PAnsiChar; CipherLength: SizeUInt; Key: PAnsiChar;
    KeyLength: SizeUInt; Flags: Cardinal; Output: PAnsiChar; OutputSize: SizeUInt;
    PlainLength: PSizeUInt; Reason: PAnsiChar; ReasonSize: SizeUInt): LongInt; cdecl;
  TSafeEncrypt = function(Plain: PAnsiChar; PlainLength: SizeUInt; Key: PAnsiChar;
    KeyLength: SizeUInt; Output: PAnsiChar; OutputSize: SizeUInt;
    CipherLength: PSizeUInt): LongInt; cdecl;
  TWork = function: RawByteString;
  TUnicodeWork = function: UnicodeString;

  TTimes = array of Double;

const
  Sizes: array[0..4] of Integer = (8, 64, 1024, 64 * 1024, 1024 * 1024);
  ReasonSize = 96;
  { The longest string whose block the RTL's heap keeps when it is freed
    (x86_64 Linux, Free Pascal 3.2): a longer one is mapped afresh from the
    system each time, its pages faulted in. }
  HeapLimitPlain = 1024 * 1024 - 113;

var
  EmptyCall: TEmptyCall;
  Memcpy: TMemcpy;
  SafeDecrypt: TSafeDecrypt;
  SafeEncrypt: TSafeEncrypt;
  Key, Text, Cipher, HexText: RawByteString;
  UnicodeKey, UnicodeText, UnicodeCipher: UnicodeString;
  Size, PlainSize: Integer;
  Output: PAnsiChar;
  Reason: array[0..ReasonSize - 1] of AnsiChar;
  Sink: Int64 = 0;
  Quick: Boolean;
  { Whether each call's result goes into an emptied variable, so that it
    takes a fresh block, as where a caller keeps its results; else into the
    variable of the call before, as where one variable takes each result. }
  FreshResults: Boolean = False;

function Bind(const LibraryName, Symbol: AnsiString): Pointer;
var
  Handle: Pointer;
begin
  Handle := dlopen(PAnsiChar(LibraryName), RTLD_NOW);
  if Handle = nil then
    raise Exception.CreateFmt('cannot open %s: %s', [LibraryName, string(dlerror)]);
  Result := dlsym(Handle, PAnsiChar(Symbol));
  if Result = nil then
    raise Exception.CreateFmt('%s lacks %s', [LibraryName, Symbol]);
end;

function NowNs: Int64;
var
  Time: TTimeSpec;
begin
  clock_gettime(CLOCK_MONOTONIC, @Time);
  Result := Int64(Time.tv_sec) * 1000000000 + Time.tv_nsec;
end;

{ The works. }

function Binding: RawByteString;
begin
  Result := KorinDecryptText(Cipher, Key);
end;

function LanguageFloor: RawByteString;
var
  Code: LongInt;
begin
  EmptyCall(Pointer(Cipher), Output, Pointer(Key), @Code);
  SetLength(Result, Size);
  HexToBin(PAnsiChar(Cipher) + 6, PAnsiChar(Result), Size);
  SetCodePage(Result, CP_UTF8, False);
end;

function NativeCopyFloor: RawByteString;
begin
  Memcpy(Output, PAnsiChar(Cipher), Size);
  SetString(Result, Output, Size);
  SetCodePage(Result, CP_UTF8, False);
end;

function LibraryCall: RawByteString;
var
  Plain: SizeUInt;
  Code: LongInt;
begin
  Code := SafeDecrypt(Pointer(Cipher), Length(Cipher), Pointer(Key), Length(Key), 0, Output, PlainSize,
    @Plain, @Reason[0], ReasonSize);
  if Code <> 0 then
    raise Exception.CreateFmt('korin_safe_decrypt: %d', [Code]);
  SetString(Result, Output, Plain);
  SetCodePage(Result, CP_UTF8, False);
end;

function UnicodeBinding: UnicodeString;
begin
  Result := KorinDecryptText(UnicodeCipher, UnicodeKey);
end;

{ The cipher text's UTF-8 bytes, HexToBin of as many digits, of the plain
  text's own hexadecimal digits in the cipher text's layout (so that the
  UTF-8 decoded is the text's), and UTF8Decode. }
function UnicodeFloor: UnicodeString;
var
  Code: LongInt;
  Digits, Bytes: RawByteString;
begin
  EmptyCall(Pointer(HexText), Output, Pointer(Key), @Code);
  Digits := UTF8Encode(UnicodeCipher);
  SetLength(Bytes, Size);
  HexToBin(PAnsiChar(HexText) + 6, PAnsiChar(Bytes), Size);
  Result := UTF8Decode(Bytes);
  Inc(Sink, Length(Digits));
end;

{ korin_safe_decrypt alone, its result left in the block. }
function LibraryAlone: RawByteString;
var
  Plain: SizeUInt;
begin
  if SafeDecrypt(Pointer(Cipher), Length(Cipher), Pointer(Key), Length(Key), 0, Output, PlainSize, @Plain,
    @Reason[0], ReasonSize) <> 0 then
    raise Exception.Create('korin_safe_decrypt failed');
  Inc(Sink, Plain);
  Result := '';
end;

function BindingEncrypt: RawByteString;
begin
  Result := KorinEncryptText(Text, Key);
end;

function LibraryEncrypt: RawByteString;
var
  Code: LongInt;
begin
  SetLength(Result, 6 + 2 * Size);
  Code := SafeEncrypt(Pointer(Text), Size, Pointer(Key), Length(Key), Pointer(Result), 6 + 2 * Size + 1, nil);
  if Code <> 0 then
    raise Exception.CreateFmt('korin_safe_encrypt: %d', [Code]);
end;

{ Timing. }

{ Each work's results go into a variable of its own, kept from round to
  round in Kept. A local variable, which the compiler passes to the function
  as its result (it uses a temporary for a global or a var parameter, which
  holds a second reference to the string before). }
function PerCallNs(Work: TWork; Calls: Integer; var Kept: RawByteString): Double;
var
  I: Integer;
  Start: Int64;
  R: RawByteString;
begin
  R := Kept;
  Kept := '';
  Start := NowNs;
  for I := 1 to Calls do
  begin
    if FreshResults then
      R := '';
    R := Work();
    Inc(Sink, Length(R));
  end;
  Result := (NowNs - Start) / Calls;
  Kept := R;
end;

function UnicodePerCallNs(Work: TUnicodeWork; Calls: Integer; var Kept: UnicodeString): Double;
var
  I: Integer;
  Start: Int64;
  R: UnicodeString;
begin
  R := Kept;
  Kept := '';
  Start := NowNs;
  for I := 1 to Calls do
  begin
    if FreshResults then
      R := '';
    R := Work();
    Inc(Sink, Length(R));
  end;
  Result := (NowNs - Start) / Calls;
  Kept := R;
end;

function Median(Values: TTimes): Double;
var
  I, J: Integer;
  T: Double;
begin
  for I := 1 to High(Values) do
  begin
    T := Values[I];
    J := I - 1;
    while (J >= 0) and (Values[J] > T) do
    begin
      Values[J + 1] := Values[J];
      Dec(J);
    end;
    Values[J + 1] := T;
  end;
  Result := Values[Length(Values) div 2];
end;

{ Medians of alternating rounds of Works (or of UnicodeWorks), each round
  some RoundNs long. }
procedure TimeAny(const Works: array of TWork; const UnicodeWorks: array of TUnicodeWork; Rounds: Integer;
  RoundNs: Double; var Medians: array of Double);
var
  Count: Integer;
  Results: array of RawByteString;
  UnicodeResults: array of UnicodeString;

  function Run(Which, Calls: Integer): Double;
  begin
    if Length(Works) > 0 then
      Result := PerCallNs(Works[Which], Calls, Results[Which])
    else
      Result := UnicodePerCallNs(UnicodeWorks[Which], Calls, UnicodeResults[Which]);
  end;

var
  Times: array of TTimes;
  Calls: array of Integer;
  Round, I, Which: Integer;
begin
  Count := Max(Length(Works), Length(UnicodeWorks));
  SetLength(Times, Count);
  SetLength(Calls, Count);
  SetLength(Results, Count);
  SetLength(UnicodeResults, Count);
  for I := 0 to Count - 1 do
  begin
    SetLength(Times[I], Rounds);
    { As many calls as the work makes in RoundNs, at least 5. }
    if Quick then
      Calls[I] := 20
    else
    begin
      Run(I, 3);
      Calls[I] := Max(5, Trunc(RoundNs / Max(1, Run(I, 3))));
    end;
  end;
  for Round := -(Rounds div 3) to Rounds - 1 do
    for I := 0 to Count - 1 do
    begin
      Which := (Round + Rounds + I) mod Count;
      if Round >= 0 then
        Times[Which][Round] := Run(Which, Calls[Which])
      else
        Run(Which, Calls[Which]);
    end;
  for I := 0 to Count - 1 do
    Medians[I] := Median(Times[I]);
end;

procedure TimeWorks(const Works: array of TWork; Rounds: Integer; RoundNs: Double; var Medians: array of Double);
begin
  TimeAny(Works, [], Rounds, RoundNs, Medians);
end;

procedure TimeUnicodeWorks(const Works: array of TUnicodeWork; Rounds: Integer; RoundNs: Double;
  var Medians: array of Double);
begin
  TimeAny([], Works, Rounds, RoundNs, Medians);
end;

{ Set-up and checks. }

function HexValue(C: AnsiChar): Integer;
begin
  Result := Pos(LowerCase(C), '0123456789abcdef') - 1;
  if Result < 0 then
    raise Exception.CreateFmt('not a hexadecimal digit: %s', [C]);
end;

procedure Prepare(N: Integer);
var
  I: Integer;
  Expected: RawByteString;
begin
  Size := N;
  SetLength(Text, N);
  for I := 1 to N do
    Text[I] := AnsiChar(Ord('a') + Random(26));
  SetCodePage(Text, CP_UTF8, False);
  Cipher := KorinEncryptText(Text, Key);
  HexText := '000000';
  SetLength(HexText, 6 + 2 * N);
  BinToHex(PAnsiChar(Text), PAnsiChar(HexText) + 6, N);
  HexText := LowerCase(HexText);
  UnicodeText := UTF8Decode(Text);
  UnicodeCipher := UnicodeString(Cipher);
  PlainSize := KorinPlainTextSize(Length(Cipher));
  ReAllocMem(Output, PlainSize + 16);
  if Length(Cipher) <> 6 + 2 * N then
    raise Exception.CreateFmt('a cipher text of %d characters for %d bytes', [Length(Cipher), N]);
  if (Binding <> Text) or (StringCodePage(Binding) <> CP_UTF8) then
    raise Exception.CreateFmt('the binding does not give the text of %d bytes back', [N]);
  if LibraryCall <> Text then
    raise Exception.CreateFmt('the library call does not give the text of %d bytes back', [N]);
  { The header follows the clock, so an encryption is checked by its
    decryption, not against another one. }
  if (KorinDecryptText(LibraryEncrypt, Key) <> Text) or (KorinDecryptText(BindingEncrypt, Key) <> Text) then
    raise Exception.CreateFmt('encrypting %d bytes does not give a cipher text of them', [N]);
  if NativeCopyFloor <> Copy(Cipher, 1, N) then
    raise Exception.CreateFmt('the native copy does not copy %d bytes', [N]);
  SetLength(Expected, N);
  for I := 1 to N do
    Expected[I] := AnsiChar(16 * HexValue(Cipher[5 + 2 * I]) + HexValue(Cipher[6 + 2 * I]));
  if LanguageFloor <> Expected then
    raise Exception.CreateFmt('HexToBin does not decode the %d bytes', [N]);
  if (UnicodeBinding <> UnicodeText) or (UnicodeFloor <> UnicodeText) then
    raise Exception.CreateFmt('the UnicodeString binding or its floor do not give the text of %d bytes', [N]);
end;

function SizeText(N: Integer): string;
begin
  if N mod (1024 * 1024) = 0 then
    Result := Format('%d MiB', [N div (1024 * 1024)])
  else if N mod 1024 = 0 then
    Result := Format('%d KiB', [N div 1024])
  else
    Result := Format('%d B', [N]);
end;

procedure InsertSize(var List: TArray<Integer>; N: Integer);
var
  I, J: Integer;
begin
  I := 0;
  while (I < Length(List)) and (List[I] < N) do
    Inc(I);
  if (I < Length(List)) and (List[I] = N) then
    Exit;
  SetLength(List, Length(List) + 1);
  for J := High(List) downto I + 1 do
    List[J] := List[J - 1];
  List[I] := N;
end;

{ The largest rise from one size to the next of Values (Values[I] over
  Values[I - 1]), and where. }
procedure Rise(const What: string; const List: TArray<Integer>; const Values: array of Double);
var
  I, At: Integer;
  Worst: Double;
begin
  At := 1;
  Worst := 0;
  for I := 1 to High(Values) do
    if Values[I] / Values[I - 1] > Worst then
    begin
      Worst := Values[I] / Values[I - 1];
      At := I;
    end;
  WriteLn(Format('largest rise of %s: %.2fx, from %d B to %d B (%.4g to %.4g)', [What, Worst, List[At - 1],
    List[At], Values[At - 1], Values[At]]));
end;

procedure Sweep(Rounds: Integer);
var
  List: TArray<Integer>;
  Ratios, Falls, PerByte, EncryptRatios, EncryptPerByte: array of Double;
  Medians: array[0..1] of Double;
  X: Double;
  I: Integer;
begin
  X := 8;
  while X <= 1024 * 1024 do
  begin
    InsertSize(List, Round(X));
    if Quick then
      X := X * 1.25 * 1.25 * 1.25 * 1.25
    else
      X := X * 1.25;
  end;
  for I := -1 to 1 do
  begin
    InsertSize(List, 256 + I);
    InsertSize(List, HeapLimitPlain + I);
  end;
  InsertSize(List, 1024 * 1024);
  SetLength(Ratios, Length(List));
  SetLength(Falls, Length(List));
  SetLength(PerByte, Length(List));
  SetLength(EncryptRatios, Length(List));
  SetLength(EncryptPerByte, Length(List));
  WriteLn;
  WriteLn(Format('Sweep, medians of %d rounds, each result into the variable of the call before', [Rounds]));
  WriteLn(Format('%10s %12s %12s %8s %14s %14s %8s', ['plain', 'binding ns', 'floor ns', 'ratio', 'encrypt ns',
    'library ns', 'ratio']));
  for I := 0 to High(List) do
  begin
    Prepare(List[I]);
    TimeWorks([Binding, LanguageFloor], Rounds, 2e6, Medians);
    Ratios[I] := Medians[0] / Medians[1];
    Falls[I] := 1 / Ratios[I];
    PerByte[I] := Medians[0] / List[I];
    Write(Format('%10d %12.0f %12.0f %7.2fx', [List[I], Medians[0], Medians[1], Ratios[I]]));
    TimeWorks([BindingEncrypt, LibraryEncrypt], Rounds, 2e6, Medians);
    EncryptRatios[I] := Medians[0] / Medians[1];
    EncryptPerByte[I] := Medians[0] / List[I];
    WriteLn(Format(' %14.0f %14.0f %7.2fx', [Medians[0], Medians[1], EncryptRatios[I]]));
  end;
  Rise('decrypt over its floor', List, Ratios);
  Rise('the floor over decrypt', List, Falls);
  Rise('decrypt''s ns a byte', List, PerByte);
  Rise('encrypt over the library''s', List, EncryptRatios);
  Rise('encrypt''s ns a byte', List, EncryptPerByte);
end;

var
  Rounds, I: Integer;
  EmptyCallLibrary, SafeLibraryName: AnsiString;
  Medians: array[0..4] of Double;
  EncryptMedians: array[0..1] of Double;
  EncryptPerByte: array[0..High(Sizes)] of Double;
begin
  Quick := False;
  EmptyCallLibrary := '';
  for I := 1 to ParamCount do
    if ParamStr(I) = '--short' then
      Quick := True
    else
      EmptyCallLibrary := ParamStr(I);
  SafeLibraryName := GetEnvironmentVariable('KORIN_ENCRYPT_SAFE_LIBRARY');
  if (EmptyCallLibrary = '') or (SafeLibraryName = '') then
  begin
    WriteLn(StdErr, 'usage: KORIN_ENCRYPT_SAFE_LIBRARY=... decrypt_bench libkorin_empty_call.so [--short]');
    Halt(2);
  end;
  EmptyCall := TEmptyCall(Bind(EmptyCallLibrary, 'korin_bench_empty_call'));
  Memcpy := TMemcpy(Bind('libc.so.6', 'memcpy'));
  SafeDecrypt := TSafeDecrypt(Bind(SafeLibraryName, 'korin_safe_decrypt'));
  SafeEncrypt := TSafeEncrypt(Bind(SafeLibraryName, 'korin_safe_encrypt'));
  RandSeed := 1;
  Key := 'a benchmark key';
  SetCodePage(Key, CP_UTF8, False);
  UnicodeKey := UTF8Decode(Key);
  Output := nil;
  if Quick then
    Rounds := 3
  else
    Rounds := 31;
  WriteLn(Format('Pascal KorinDecryptText of a cipher-text string, medians of %d rounds;', [Rounds]));
  WriteLn('each result into the variable of the call before');
  WriteLn(Format('%10s %12s %12s %8s %14s %12s %12s %12s %12s', ['plain', 'binding ns', 'floor ns', 'ratio',
    'native copy ns', 'library ns', 'its call ns', 'encrypt ns', 'library ns']));
  for I := 0 to High(Sizes) do
  begin
    Prepare(Sizes[I]);
    TimeWorks([Binding, LanguageFloor, NativeCopyFloor, LibraryCall, LibraryAlone], Rounds, 2e7, Medians);
    TimeWorks([BindingEncrypt, LibraryEncrypt], Rounds, 2e7, EncryptMedians);
    EncryptPerByte[I] := EncryptMedians[0] / Sizes[I];
    WriteLn(Format('%10s %12.0f %12.0f %7.2fx %14.0f %12.0f %12.0f %12.0f %12.0f', [SizeText(Sizes[I]),
      Medians[0], Medians[1], Medians[0] / Medians[1], Medians[2], Medians[3], Medians[4], EncryptMedians[0],
      EncryptMedians[1]]));
  end;
  WriteLn(Format('KorinEncryptText''s time per byte at 1 MiB over 64 KiB: %.2fx',
    [EncryptPerByte[4] / EncryptPerByte[3]]));
  WriteLn;
  WriteLn('each result into an emptied variable (a fresh block, as where a caller keeps its results)');
  WriteLn(Format('%10s %12s %12s %8s %14s %12s %12s %12s %12s', ['plain', 'binding ns', 'floor ns', 'ratio',
    'native copy ns', 'library ns', 'its call ns', 'encrypt ns', 'library ns']));
  FreshResults := True;
  for I := 0 to High(Sizes) do
  begin
    Prepare(Sizes[I]);
    TimeWorks([Binding, LanguageFloor, NativeCopyFloor, LibraryCall, LibraryAlone], Rounds, 2e7, Medians);
    TimeWorks([BindingEncrypt, LibraryEncrypt], Rounds, 2e7, EncryptMedians);
    EncryptPerByte[I] := EncryptMedians[0] / Sizes[I];
    WriteLn(Format('%10s %12.0f %12.0f %7.2fx %14.0f %12.0f %12.0f %12.0f %12.0f', [SizeText(Sizes[I]),
      Medians[0], Medians[1], Medians[0] / Medians[1], Medians[2], Medians[3], Medians[4], EncryptMedians[0],
      EncryptMedians[1]]));
  end;
  WriteLn(Format('KorinEncryptText''s time per byte at 1 MiB over 64 KiB: %.2fx',
    [EncryptPerByte[4] / EncryptPerByte[3]]));
  FreshResults := False;
  WriteLn;
  WriteLn('the UnicodeString overload (UTF-8 key and text), against UTF8Encode, HexToBin and UTF8Decode');
  WriteLn(Format('%10s %12s %12s %8s', ['plain', 'binding ns', 'floor ns', 'ratio']));
  for I := 0 to High(Sizes) do
  begin
    Prepare(Sizes[I]);
    TimeUnicodeWorks([UnicodeBinding, UnicodeFloor], Rounds, 2e7, Medians);
    WriteLn(Format('%10s %12.0f %12.0f %7.2fx', [SizeText(Sizes[I]), Medians[0], Medians[1],
      Medians[0] / Medians[1]]));
  end;
  if Quick then
    Sweep(3)
  else
    Sweep(11);
  FreeMem(Output);
  if Sink = 0 then
    raise Exception.Create('nothing was computed');
end.
