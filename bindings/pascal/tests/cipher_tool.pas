{ Encrypts or decrypts one text through the Pascal unit, for the check that
  every binding reads the others' cipher texts:
    cipher_tool encrypt PLAIN KEY   prints the cipher text
    cipher_tool decrypt CIPHER KEY  prints the plain text }
program cipher_tool;

{$MODE DELPHI}

uses
  SysUtils, korin_encrypt;

begin
  try
    if (ParamCount = 3) and (ParamStr(1) = 'encrypt') then
      WriteLn(KorinEncryptText(ParamStr(2), ParamStr(3)))
    else if (ParamCount = 3) and (ParamStr(1) = 'decrypt') then
      WriteLn(KorinDecryptText(ParamStr(2), ParamStr(3)))
    else
    begin
      WriteLn(ErrOutput, 'usage: cipher_tool encrypt|decrypt TEXT KEY');
      ExitCode := 2;
    end;
  except
    on Error: EKorinError do
    begin
      WriteLn(ErrOutput, Error.Message);
      ExitCode := 1;
    end;
  end;
end.
