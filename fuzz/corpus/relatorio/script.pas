procedure Band1OnAfterData(Sender: TfrxComponent);
begin
  Band1.Visible := IIF(<Peso> > 1, True, False);
  if Trim(<Nome>) = '' then Memo3.Fill.BackColor := clRed else Memo3.Height := 0
end;

begin
end.
